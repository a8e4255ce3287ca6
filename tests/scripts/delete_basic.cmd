delete a
data a b c d
read
1 2 3 4
2 3 4 5
1 4 5 6
factor a fa
transform e b * c
delete
delete zz
delete fa
look a b c d e
c A name that exists is deleted, the missing one stops the command.
delete b zz c
display variables
look a c d e
delete abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789
delete cons e
display variables
look a d
delete a d
display variables
stop
