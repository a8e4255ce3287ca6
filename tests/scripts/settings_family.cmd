output settings_family.lis
model t
c FAMILY: a plain value is the first response's; labels reach the others,
c with "=" in any placement; only the first letter counts.
family p
family second=g third = o
family first= b second =poisson
family b g
c A letter that is not offered leaves the family as it was.
family x
family second=g third=z
c A label without a value, or no argument at all.
family third
family
c After a labelled value a plain one is refused; the values before it stay.
family first=b p
c LINK takes the same lists.
link c
link second=p third=complementary
link first=logit x
link q
display settings
stop
