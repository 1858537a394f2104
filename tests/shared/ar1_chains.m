function X = ar1_chains (M, N, phi, seed)
  % X = ar1_chains (M, N, PHI, SEED): M chains of N draws of a stationary
  % AR(1) process of coefficient PHI, from randn's state SEED.
  randn ("state", seed);
  e = randn (M, N);
  X = zeros (M, N);
  X(:, 1) = e(:, 1) / sqrt (1 - phi ^ 2);
  for i = 2:N
    X(:, i) = phi * X(:, i - 1) + e(:, i);
  end
end
