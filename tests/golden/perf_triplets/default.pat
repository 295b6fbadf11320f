; Rhythm patterns of one bar of 4/4 (also for 2/2), one bar a line.
; /4 is a quarter, *3/8 a dotted quarter, _ before a value makes it a rest.
/4 /4 /4 /4
/2 /2
/1
/2 /4 /4
/4 /4 /2
/4 /2 /4
*3/4 /4
*3/8 /8 /4 /4
/4 /4 *3/8 /8
/8 /8 /4 /4 /4
/4 /4 /8 /8 /4
/8 /8 /8 /8 /4 /4
/4 /4 /8 /8 /8 /8
