file(REMOVE_RECURSE
  "liborvane.a"
)
