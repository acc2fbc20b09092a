
set 3,-1
jmp -1
