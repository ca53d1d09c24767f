"""Our own stand-in for the outside package ostrum."""
