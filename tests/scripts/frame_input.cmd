output frame_input.lis
input
input no-such-file.cmd
INPUT Frame_Inner.CMD
c not reached: the INPUT file's end ends the run
