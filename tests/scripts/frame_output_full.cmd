output frame_output_full.lis
c A failed write of the output file is told once, and the exit status is 1.
output /dev/full
alpha 0.7
alpha 0.8
stop
