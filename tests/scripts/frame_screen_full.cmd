c The screen on a full device: told on standard error, exit status 1.
alpha 0.7
help
stop
