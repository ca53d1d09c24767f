"""Tools of the ostrum stand-in."""
