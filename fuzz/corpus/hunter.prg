Hunter
scn
cmp #1,2
kll
cmp #1,0
mov
trn 1
jmp -6
