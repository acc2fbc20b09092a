Replicator
scn
cmp #1,2
kll
cmp #1,0
crt -4,2
trn 1
jmp -6
