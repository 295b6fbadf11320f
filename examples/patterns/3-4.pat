; Rhythm patterns of one bar of 3/4, one bar a line.
; /4 is a quarter, *3/4 a dotted half, _ before a value makes it a rest.
/4 /4 /4
*3/4
/2 /4
/4 /2
/4 /8 /8 /4
/8 /8 /4 /4
/4 /4 /8 /8
*3/8 /8 /4
/8 /8 /8 /8 /4
