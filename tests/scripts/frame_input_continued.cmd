output frame_input_continued.lis
c The name of the INPUT file may stand on a continuation line.
input &
frame_input_continued.inp
c not reached: the INPUT file's end ends the run
