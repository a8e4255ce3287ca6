c Not reached: the data array cannot be allocated within the memory limit.
alpha 0.9
stop
