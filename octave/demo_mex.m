## A short tour of the MEX-functions built so far, in octave-cli.
function demo_mex ()
  printf ("softmax normalises every column of a double array:\n");
  X = [1 2 0; 3 4 0; 0 -Inf 0]
  Y = softmax (X)
  printf ("column sums: %s\n\n", mat2str (sum (Y), 15));
end
