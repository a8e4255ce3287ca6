output frame_commands.lis
c a comment line
comment another
  alpha 1
      alpha 1
ord y
ordered y
ordered maybe
xyz
alpha 0.5
alpha -1
alpha
tolerance 1e400
correlated
HELP
residuals
output
stop
c never read
