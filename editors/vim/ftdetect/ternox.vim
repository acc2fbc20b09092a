" Ternox sources (.tsm) and program files (.prg).
" Installed in /usr/share/vim/vimfiles/ftdetect, or ~/.vim/ftdetect for one player.
autocmd BufNewFile,BufRead *.tsm setfiletype ternox
autocmd BufNewFile,BufRead *.prg call s:TernoxProgram()

" Vim takes *.prg for Clipper or RAPID. A file is a Ternox program when most of its first
" instruction lines (2 to 30) begin with one of the nine operations. g:filetype_prg, when
" set, decides for every *.prg as Vim's own check does: let g:filetype_prg = 'ternoxprg'.
function! s:TernoxProgram() abort
  if exists('g:filetype_prg')
    return
  endif
  let lines = 0
  let known = 0
  for n in range(2, min([line('$'), 30]))
    let text = getline(n)
    if text ==# ''
      continue
    endif
    let lines += 1
    if text =~# '^\%(mov\|trn\|jmp\|set\|cmp\|kll\|add\|scn\|crt\)'
      let known += 1
    endif
  endfor
  if known > 0 && 2 * known >= lines
    setlocal filetype=ternoxprg
  endif
endfunction
