output frame_two_channels.lis
c A file that one channel writes is refused on another, either way round,
c and each channel keeps the file it had.
trace frame_two_channels.lis
alpha 0.2
trace frame_two_channels.trc
output frame_two_channels.trc
alpha 0.3
c The test runner writes the screen to actual.screen: no channel may take it.
output actual.screen
alpha 0.35
stop
