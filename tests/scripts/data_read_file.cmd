output data_read_file.lis
c Blanks, commas, tabs and line ends separate the values; CRLF lines, an
c observation across lines and an incomplete last one (dropped).
data age Score w
read data_read_file.Mixed.dat
display variables
display limits
c The file name keeps its case: this one does not exist, and a failed READ
c leaves the data not read; READ again needs no new DATA.
data age Score w
read data_read_file.mixed.dat
display variables
read data_read_file.Mixed.dat
display v
stop
