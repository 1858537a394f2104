function m = chain_model ()
  % The model of the many-chains tests, a struct with the fields x, mu,
  % sigma, a, b of gibbs_chain: 40 values from three groups, K = 3
  % components, J = 2 states, priors and sigmas wide enough that every
  % draw stays open.
  m.x = [linspace(-6, -2, 14), linspace(-1, 1, 12), linspace(2, 7, 14)]';
  D = numel (m.x);
  m.mu = repmat ([-5 -3 -1 1 3 6], D, 1);
  m.sigma = 1.5 * ones (D, 6);
  m.a = ones (3, D) / 3;
  m.b = ones (2, 3) / 2;
end
