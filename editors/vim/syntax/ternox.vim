" Vim syntax file
" Language:    Ternox source (.tsm): a Ternox program with labels, comments and names
" Maintainer:  Ternox developers
" Installed in /usr/share/vim/vimfiles/syntax, or ~/.vim/syntax for one player.

if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case match

" Where a line's operation or directive stands: after the indentation and any labels.
let s:start = '\%(^\s*\%(\h\w*:\s*\)*\)\@<='

" A word there that is none of the nine operations (MOV, Mov, kil ...) is refused.
exe 'syn match ternoxError "' . s:start . '\h\w*\>:\@!"'
exe 'syn match ternoxOperation "' . s:start . '\%(mov\|trn\|jmp\|set\|cmp\|kll\|add\|scn\|crt\)\>:\@!"'
" Directives are these seven, in lower case.
exe 'syn match ternoxError "' . s:start . '\.\w*"'
exe 'syn match ternoxDirective "' . s:start . '\.\%(name\|equ\|reg\|blank\|raw\|rep\|endr\)\>"'
exe 'syn match ternoxLabel "' . s:start . '\h\w*:"'

" .name TEXT gives the name; .equ NAME and .reg NAME define a name.
syn match ternoxName "\%(^\s*\%(\h\w*:\s*\)*\.name\s\+\)\@<=[^;" \t]\%([^;]*[^; \t]\)\="
syn match ternoxConstant "\%(^\s*\%(\h\w*:\s*\)*\.\%(equ\|reg\)\s\+\)\@<=\h\w*"

syn match ternoxRegister "#\s*\w\+"
syn match ternoxNumber "\<\d\+\>"
syn match ternoxHex "\<0[xX]\x\+\>"
syn match ternoxOperator "[-+,()]"
" A quoted string: \" \\ \t and \xHH are its escapes, and a ; in it is no comment.
syn match ternoxEscape contained "\\\%(x\x\x\|.\)"
syn region ternoxString start=+"+ skip=+\\\\\|\\"+ end=+"+ oneline contains=ternoxEscape
syn keyword ternoxTodo contained TODO FIXME XXX
syn match ternoxComment ";.*$" contains=ternoxTodo,@Spell

hi def link ternoxComment   Comment
hi def link ternoxTodo      Todo
hi def link ternoxLabel     Label
hi def link ternoxOperation Statement
hi def link ternoxDirective PreProc
hi def link ternoxName      Title
hi def link ternoxConstant  Constant
hi def link ternoxRegister  Identifier
hi def link ternoxNumber    Number
hi def link ternoxHex       Number
hi def link ternoxOperator  Operator
hi def link ternoxString    String
hi def link ternoxEscape    SpecialChar
hi def link ternoxError     Error

let b:current_syntax = "ternox"
let &cpo = s:cpo_save
unlet s:cpo_save
