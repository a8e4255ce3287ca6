output frame_out_of_memory.lis
alpha 0.9
stop
