output frame_words.lis
c Abbreviations and the words that must be spelled out
fam p
sca 2
scal 3
conv 0.1
cons x
trac x
trace
orde n
ordin y
tim
rob y
dis
dis q
def
stop
