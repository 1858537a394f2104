# Reads the traces that check_against_posterior.m writes and prints the
# figures of R's posterior package for them.
#   Rscript posterior_figures.R IN OUT
# IN holds one case per line: its name, M, N, P, then the M x N x P array T
# in column order (chains by draws by quantities, as gibbs_diagnostics takes
# it). OUT gets one line per case and quantity: the name, the quantity's
# index, rhat, ess_bulk, ess_tail and rhat_basic to 17 digits (NA where the
# package gives none). posterior takes draws as iterations by chains, so
# each quantity's chains-by-draws slice goes to it transposed.
suppressPackageStartupMessages(library(posterior))
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2)
out <- character(0)
for (line in readLines(args[1])) {
  fields <- strsplit(line, " ", fixed = TRUE)[[1]]
  dims <- as.integer(fields[2:4])
  T <- array(as.numeric(fields[-(1:4)]), dim = dims)
  for (p in seq_len(dims[3])) {
    draws <- t(matrix(T[, , p], dims[1], dims[2]))
    figures <- c(rhat(draws), ess_bulk(draws), ess_tail(draws), rhat_basic(draws))
    out <- c(out, paste(fields[1], p, paste(sprintf("%.17g", figures), collapse = " ")))
  }
}
writeLines(out, args[2])
cat(sprintf("posterior %s, %s: %d quantities\n", packageVersion("posterior"),
            R.version.string, length(out)))
