output settings_mass.lis
model trivariate
c MASS: one count per random-effect dimension, from the sizes of the rules.
mass 24
c A count without a rule is refused for its own dimension only.
mass first=8 second=7
mass 0
mass 300
mass second = 3.5
mass
mass third =256 x
display settings
stop
