output data_read_errors.lis
c Empty fields, the slash, repeat counts and values beyond range are read
c errors that name the value and the observation.
data a b c
read data_read_errors.empty_field.dat
read data_read_errors.slash.dat
read data_read_errors.repeat.dat
read data_read_errors.huge.dat
read data_read_errors.nan.dat
c No complete observation is an error.
read data_read_errors.empty.dat
read data_read_errors.short.dat
read data_read_errors.missing.dat
c A file name of 120 characters is taken, one of 121 is not.
read data_read_errors.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.dat
read data_read_errors.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.dat
display variables
stop
