output data_declare.lis
read
data
data 2x y
data x2 cons z
data exp
data log
data a b a
c A good declaration, then failed ones: each leaves it intact.
data consumption logx
display variables
data a b c d e f
data q 9q
data q q
read
1 2
display variables
c At most var - 1 names; a name is cut to 50 characters.
data a b c AVERYVERYVERYLONGNAMETHATRUNSPASTFIFTYCHARACTERSINTOTAL_XYZ
read
1 2 3 4
display variables
stop
