output frame_version.lis
stop
