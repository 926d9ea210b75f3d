-- The JSON library of the batch calculation guide: dkjson under the global name the guide uses.
json = require("dkjson")
