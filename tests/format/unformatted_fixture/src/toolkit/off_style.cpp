// Deliberately off the house style: the formatting check must name this file.
int  badly_spaced ( int x ){return x;}
