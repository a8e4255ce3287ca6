output frame_input_listing.lis
trace frame_input_listing.trc
c The files the run writes cannot be read as commands: the run would read
c its own listing as it grows.
input frame_input_listing.lis
input frame_input_listing.trc
alpha 0.4
stop
