## check_help_example on altered copies of softmax's help text: each fault
## in the shown output, or in the block itself, must fail the check, and the
## unaltered copy must pass it.

%!function check_altered (from, to)
%!  help_dir = fullfile (fileparts (which ("check_help_example")), "..", "..", "octave", "help");
%!  text = fileread (fullfile (help_dir, "softmax.m"));
%!  assert (! isempty (strfind (text, from)), ["the fixture lacks: " from]);
%!  d = tempname ();
%!  mkdir (d);
%!  unwind_protect
%!    copy = fullfile (d, "softmax.m");
%!    fid = fopen (copy, "w");
%!    fputs (fid, strrep (text, from, to));
%!    fclose (fid);
%!    check_help_example (copy, fileparts (which ("softmax")));
%!  unwind_protect_cleanup
%!    confirm_recursive_rmdir (false, "local");
%!    rmdir (d, "s");
%!  end_unwind_protect
%!endfunction

%!test
%! check_altered ("%     %    0.1192   0.1192", "%     %    0.1192   0.1192");

## A wrong digit, a wrong name, a missing row, a shown output left out or
## put under a statement that displays nothing, a statement that fails, and
## no Example at all.
%!error <displays> check_altered ("%     %    0.8808   0.8808", "%     %    0.8808   0.8809")
%!error <displays> check_altered ("%     % Z =", "%     % Y =")
%!error <displays> check_altered ("%     %    0.7311   1.0000\n", "")
%!error <displays> check_altered ("%     % ans =\n%     %    3   4   2\n", "")
%!error <displays> check_altered ("randn (3, 4, 2));\n", "randn (3, 4, 2));\n%     % P =\n")
## (test trims a message up to its first "error: ", here the child's own.)
%!error <softmax: wrong number of input arguments> check_altered ("softmax ([1 2; 3 4])", "softmax ([1 2; 3 4], 5)")
%!error <no Example block> check_altered ("%   Example", "%   Usage")
%!error <shows no output> check_altered ("\n%     %", "\n%     ")
