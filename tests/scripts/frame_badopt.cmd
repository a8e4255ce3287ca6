output frame_badopt.lis
stop
