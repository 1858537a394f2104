function same = same_bits (a, b)
  % Whether the cell arrays A and B of double arrays hold the same arrays,
  % bit for bit (isequal would take -0 for 0, and fail on equal NaNs).
  bits = @(v) {size(v), typecast(v(:), "uint64")};
  same = isequaln (size (a), size (b)) ...
         && isequaln (cellfun (bits, a, "UniformOutput", false), ...
                     cellfun (bits, b, "UniformOutput", false));
end
