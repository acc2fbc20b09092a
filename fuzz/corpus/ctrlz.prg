Z
mov
end
