Sitter
jmp 0
