# Reads the traces that check_summary_against_posterior.m writes and prints
# R's posterior package's summary of them.
#   Rscript posterior_summary.R IN OUT
# IN holds one case per line: its name, M, N, P, then the M x N x P array T
# in column order (chains by draws by quantities, as gibbs_summary takes
# it). OUT gets one line per case and quantity: the name, the quantity's
# index, then the columns of summarise_draws with the default summary,
# convergence and MCSE measures, to 17 digits (NA where it gives none),
# after a first line naming those columns.
suppressPackageStartupMessages(library(posterior))
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2)
out <- character(0)
columns <- NULL
for (line in readLines(args[1])) {
  fields <- strsplit(line, " ", fixed = TRUE)[[1]]
  dims <- as.integer(fields[2:4])
  T <- array(as.numeric(fields[-(1:4)]), dim = dims)
  # posterior's arrays are iterations by chains by variables.
  draws <- as_draws_array(aperm(T, c(2, 1, 3)))
  s <- suppressWarnings(summarise_draws(draws, default_summary_measures(),
                                        default_convergence_measures(),
                                        default_mcse_measures()))
  columns <- names(s)[-1]
  for (p in seq_len(dims[3])) {
    figures <- as.numeric(s[p, -1])
    out <- c(out, paste(fields[1], p, paste(sprintf("%.17g", figures), collapse = " ")))
  }
}
writeLines(c(paste(columns, collapse = " "), out), args[2])
cat(sprintf("posterior %s, %s: %d quantities\n", packageVersion("posterior"),
            R.version.string, length(out)))
