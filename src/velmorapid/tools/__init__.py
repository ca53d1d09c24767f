"""Identification tools of velmorapid."""
