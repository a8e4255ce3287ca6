output frame_continuation_unread.lis
c A line continued with "&" belongs to its command, also when the command
c stops reading before the "&": the continuation line is listed and never
c carried out as a command (here "b" would be NO SUCH COMMAND).
data a b
read
1 2
3 4
c LOOK stops at a seventh name, at a refused marker and after two markers.
look a b a b a b a &
b
look a 0 &
b
look a 1 x &
b
look a 1 2 &
b
c A command of one argument, a plain value of a list, a comment; a
c continuation line may itself be continued.
alpha 0.5 &
alpha 0.9
scale 0.5 &
second=0.7
c a comment &
b
mass 8 &
b &
mass 16
display settings
c READ of a file and INPUT finish their lines before the command input goes
c on; here neither file exists.
data a b
read frame_continuation_unread.none.dat &
b
input frame_continuation_unread.none.cmd &
b
stop
