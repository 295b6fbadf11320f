; Rhythm patterns of one bar of 6/8: two beats of a dotted quarter (*3/8).
; /8 is an eighth, /4 a quarter, _ before a value makes it a rest.
*3/8 *3/8
*3/4
/8 /8 /8 /8 /8 /8
/4 /8 /4 /8
/4 /8 *3/8
*3/8 /4 /8
/8 /8 /8 *3/8
*3/8 /8 /8 /8
*3/16 /16 /8 *3/8
