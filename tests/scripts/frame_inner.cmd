alpha 0.1
ALPHA X
