Guard
scn
cmp #1,2
jmp 3
trn 1
jmp -4
kll
jmp -6
