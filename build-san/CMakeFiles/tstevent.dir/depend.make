# Empty dependencies file for tstevent.
# This may be replaced when dependencies are built.
