// libmat of the stand-in host. The deliverables are linked against the
// MAT-file library but call nothing from it, so it stays empty.
