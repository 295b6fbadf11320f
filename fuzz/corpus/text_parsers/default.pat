; Rhythm patterns of one 3/4 bar.
/4 /4 /4
*3/4
/2 /4
/4 /8 /8 /4
