alpha 0.9
stop
