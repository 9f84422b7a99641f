"""Stand-in for Hyperliquid's Python SDK (`hyperliquid.info.Info`,
`hyperliquid.exchange.Exchange`, `hyperliquid.utils.constants`): the SDK's
constructor keywords, method names, signatures and answer shapes, over HTTP.

Tests only; a real server installs the SDK. Whatever base URL the caller
chooses is kept (and sent along as a header), but every request goes to the
fake service named by FAKEROOT_HYPERLIQUID_URL; without it nothing is sent."""
