factor a fa
data a b c abcdefghijklmnopqrstuvwxyzabcdefghij
read
1 2 1 0
2 3 2 1
1 5 3 1
1 5 4 0
factor
factor zz f
factor a
factor a fa
factor fa g
factor a factor_with_a_rather_long_name_of_40_ch
factor factor_with_a_rather_long_name_of_40_ch g
factor a 9f
factor a cons
factor a log
factor a b
factor a abcdefghijklmnopqrstuvwxyzabcdefghij
factor a fa
factor a factor_with_a_rather_long_name_of_40_ch
factor a g 1 x
factor a g 1 1e400
factor a g 5 5
factor a g 5 3
factor a g 1 2 3
factor c g
factor c g 2 3
look c g
display variables
stop
