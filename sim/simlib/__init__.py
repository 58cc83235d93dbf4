"""Building blocks of the Sorbel device simulator."""
