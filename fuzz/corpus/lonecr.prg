LoneCR
set #1,$10
jmp 5 back, again
