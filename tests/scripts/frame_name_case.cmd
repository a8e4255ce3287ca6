output frame_name_case.lis
c The file names of READ, OUTPUT and TRACE keep their case only when the
c command word begins with three letters of one case (TRACE: the whole
c word); otherwise the line is lower-cased. INPUT names are always
c lower-cased.
data a b
Read frame_name_case.Mixed.dat
REad frame_name_case.Mixed.dat
READ frame_name_case.Mixed.dat
data a b
reaD frame_name_case.Mixed.dat
look a b
Trace Frame_name_case.Lower.trc
TRAce Frame_name_case.Lower2.trc
TRACE Frame_name_case.Kept.trc
Output Frame_name_case.Lower.lis
alpha 0.2
OUTput Frame_name_case.Kept.lis
alpha 0.3
INPUT Frame_name_case.Inp
