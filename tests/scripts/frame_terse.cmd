output frame_terse.lis
help
alpha -2
input frame_inner.cmd
