vantrell_add_resources(vantrell-machine DESCRIPTION resources.res)
